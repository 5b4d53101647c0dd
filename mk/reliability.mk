# Reliability: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a bounded fuzzing run, and valgrind's memcheck
# over e00view for every corpus file.
ASAN_BUILD   ?= build/linux-i386-asan
FUZZ_BUILD   ?= build/linux-i386-fuzz
# Each fuzz target runs this long; the targets run side by side.
FUZZ_SECONDS ?= 60
CHECK_TARGETS += check-asan check-fuzz check-valgrind
# The decompressor's target only where its entry point is in the tree.
FUZZ_TARGETS := fuzz_info fuzz_raster $(if $(wildcard tools/e00decomp/fuzz_decomp.cpp),fuzz_decomp) \
                $(if $(wildcard tools/infotables/fuzz_infotables.cpp),fuzz_infotables)

# Stop at the first finding, with a stack to read.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: build-asan check-asan build-fuzz check-fuzz check-valgrind

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
	      -DCMAKE_BUILD_TYPE=$(BUILDTYPE) -DE00_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

check-asan: build-asan
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=$(BUILDTYPE) \
	      -DE00_SANITIZE=ON -DE00_BUILD_FUZZ=ON -DE00_BUILD_TESTS=OFF -DE00_BUILD_TOOLS=OFF \
	      -DE00_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

check-fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

check-valgrind: build
	tests/sweep/memcheck.sh $(BUILD)/bin
