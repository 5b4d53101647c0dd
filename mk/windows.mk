# The Windows i686 build (MinGW-w64, cmake/mingw-i686.cmake) and its suite
# under Wine: the test programs, the modules' export and import tables, and
# the cross-check of the corpus against the Linux build.
# SQLite, libtiff, PROJ and libgeotiff are built once from Debian's sources
# into MINGW_DEPS_CACHE (scripts/mingw-deps.sh); MINGW_DEPS=0 builds without
# them, leaving GeoPackage, reprojection and GeoTIFF out.
WIN_BUILD ?= build/win-i686
WIN_CMAKE_FLAGS ?=
MINGW_DEPS ?= 1
MINGW_DEPS_CACHE ?= build/mingw-deps
CHECK_TARGETS += check-windows

.PHONY: configure-windows build-windows check-windows
configure-windows: deps
	prefix=$$($(if $(filter 1,$(MINGW_DEPS)),scripts/mingw-deps.sh $(MINGW_DEPS_CACHE) $(JOBS),true)) && \
	cmake --preset win-i686 -B $(WIN_BUILD) $(BUILDTYPE_FLAG) -DE00_MINGW_DEPS="$$prefix" $(WIN_CMAKE_FLAGS)

build-windows: configure-windows
	cmake --build $(WIN_BUILD) -j $(JOBS)

check-windows: build-windows build
	tests/windows/check-windows.sh $(WIN_BUILD) $(BUILD) $(JOBS)
