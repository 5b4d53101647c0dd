# Entry point: `make demo` renders the bundled sample, `make check` runs every
# test. Both install what a fresh Debian machine lacks (scripts/install-deps.sh).
# `make install` (PREFIX, DESTDIR) and `make uninstall` are in mk/install.mk,
# `make dist`, the release archives, in mk/dist.mk.

# The configure flags of every build are the presets in CMakePresets.json;
# these only move a build elsewhere or add to its preset. BUILDTYPE, when set,
# replaces the preset's build type (the bench build keeps Release).
BUILD     ?= build/linux-i386
BUILDTYPE ?=
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
BUILDTYPE_FLAG := $(if $(BUILDTYPE),-DCMAKE_BUILD_TYPE=$(BUILDTYPE))

# Each area adds its own check target in its fragment of mk/.
CHECK_TARGETS := check-linux

.PHONY: all deps configure build check check-linux quick demo clean
all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake --preset linux-i386 -B $(BUILD) $(BUILDTYPE_FLAG) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check-linux: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The loop for one's own edits: the Linux build and the suites that run in
# process (the filter, the kernels, the readers of the format, e00view's
# core), without the end-to-end runs, sanitizers, fuzzing or Wine.
QUICK_TESTS := ^(filter|zandrel|orvessa|decomp|infotables|projection|e00grid|e00view_core|image_writers)$$
quick: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -R '$(QUICK_TESTS)'

include mk/bench.mk mk/demo.mk mk/reliability.mk mk/threads.mk mk/windows.mk
include mk/install.mk mk/dist.mk mk/python.mk

check: $(CHECK_TARGETS)
	@echo "make check: all suites passed ($(CHECK_TARGETS))"

clean:
	rm -rf build
