# Reliability: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a bounded fuzzing run, and valgrind's memcheck
# over e00view for every corpus file.
ASAN_BUILD   ?= build/linux-i386-asan
FUZZ_BUILD   ?= build/linux-i386-fuzz
# Each fuzz target runs this long; the targets run side by side.
FUZZ_SECONDS ?= 60
# make fuzz-long: every target for this long, on all the cores.
FUZZ_LONG_SECONDS ?= 3600
CHECK_TARGETS += check-asan check-fuzz check-valgrind
FUZZ_TARGETS := fuzz_info fuzz_raster fuzz_decomp fuzz_infotables fuzz_scan fuzz_outputs fuzz_png fuzz_gpkg
FUZZ_TARGETS += fuzz_prj

# Stop at the first finding, with a stack to read.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: build-asan check-asan build-fuzz check-fuzz fuzz-long check-valgrind

build-asan: deps
	cmake --preset linux-i386-asan -B $(ASAN_BUILD) $(BUILDTYPE_FLAG)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

check-asan: build-asan
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

build-fuzz: deps
	cmake --preset linux-i386-fuzz -B $(FUZZ_BUILD) $(BUILDTYPE_FLAG)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

check-fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Not part of make check: the targets share out the cores, and a process
# that stops at a finding starts again for the time left.
fuzz-long: build-fuzz
	FUZZ_CORES=$(JOBS) FUZZ_KEEP_GOING=1 fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_LONG_SECONDS) $(FUZZ_TARGETS)

check-valgrind: build
	tests/sweep/memcheck.sh $(BUILD)/bin
