# The stress test (many threads calling the filter at once) under valgrind's
# thread checkers, helgrind and drd; the native run is part of ctest.
CHECK_TARGETS += check-threads

.PHONY: check-threads
check-threads: build
	tests/stress/check-threads.sh $(BUILD)

# make bench-batch: e00view render of 200 tiled coverages, -j 1 against -j N
# (bench/batch.sh), in make bench's Release build. Not part of make check.
.PHONY: bench-batch
bench-batch: build-bench
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target e00view
	bench/batch.sh $(BENCH_BUILD)
