# make bench: a Release build of the filter and the benchmark programs, then
# the scaling suite (bench/run.sh) and the conversion benchmark
# (bench/convert.sh). Not part of make check: it takes minutes, most of them
# waiting for GDAL's ogrinfo and ogr2ogr.
BENCH_BUILD ?= build/bench

.PHONY: bench build-bench bench-batch bench-rings bench-grid
build-bench: deps
	cmake --preset bench -B $(BENCH_BUILD) $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target e00flt e00bench e00tile zandrel_read e00floor e00view e00gridgen

# bench/convert.sh: e00view convert against ogr2ogr on counties with a PAT;
# bench/reproject.sh: convert with and without the longitude/latitude;
# bench/rings.sh: convert of one polygon whose rings share their boundary;
# bench/grid.sh: convert of a 4000 x 4000 grid to GeoTIFF against gdal_translate.
bench: build-bench
	bench/run.sh $(BENCH_BUILD)
	bench/convert.sh $(BENCH_BUILD)
	bench/reproject.sh $(BENCH_BUILD)
	bench/rings.sh $(BENCH_BUILD)
	bench/grid.sh $(BENCH_BUILD)

# make bench-batch: e00view render -j 1 against -j N of 200 tiled coverages,
# of 1000 to 4000 small files, and of 60 copies of counties against N
# independent processes (bench/batch.sh), in make bench's Release build.
# make bench-rings: bench/rings.sh alone. Neither is part of make check.
bench-batch: build-bench
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target e00view
	bench/batch.sh $(BENCH_BUILD)

bench-rings: build-bench
	bench/rings.sh $(BENCH_BUILD)

# make bench-grid: bench/grid.sh alone.
bench-grid: build-bench
	bench/grid.sh $(BENCH_BUILD)
