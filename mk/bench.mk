# make bench: a Release build of the filter and the benchmark programs, then
# the scaling suite (bench/run.sh) and the conversion benchmark
# (bench/convert.sh). Not part of make check: it takes minutes, most of them
# waiting for GDAL's ogrinfo and ogr2ogr.
BENCH_BUILD ?= build/bench

.PHONY: bench build-bench
build-bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DE00_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target e00flt e00bench e00tile zandrel_read e00floor e00view

# bench/convert.sh: e00view convert against ogr2ogr on counties with a PAT.
bench: build-bench
	bench/run.sh $(BENCH_BUILD)
	bench/convert.sh $(BENCH_BUILD)
