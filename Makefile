# Entry point: `make demo` renders the bundled sample, `make check` runs every
# test. Both install what a fresh Debian machine lacks (scripts/install-deps.sh).

BUILD     ?= build/linux-i386
BUILDTYPE ?= RelWithDebInfo
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Each area adds its own check target in mk/*.mk.
CHECK_TARGETS := check-linux

.PHONY: all deps configure build check check-linux demo clean
all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
	      -DCMAKE_BUILD_TYPE=$(BUILDTYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check-linux: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

-include mk/*.mk

check: $(CHECK_TARGETS)
	@echo "make check: all suites passed ($(CHECK_TARGETS))"

clean:
	rm -rf build
