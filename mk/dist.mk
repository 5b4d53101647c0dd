# make dist: the two release archives, in DIST_DIR:
#   e00view-VERSION-linux-x86.tar.gz    runs on any x86 or x86-64 Linux, no i386 package needed
#   e00view-VERSION-windows-x86.zip     e00view.exe, its DLLs, proj.db when built, the README
# each with LICENSES/ for what it carries and BUILD.txt for what it can do.
# VERSION is the project's (CMakeLists.txt). check-dist unpacks both and
# runs them: the Linux one in a chroot holding only it and the data, the
# Windows one under Wine in a fresh prefix.
DIST_DIR ?= dist
VERSION  := $(shell sed -n 's/^project.[^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
CHECK_TARGETS += check-dist

.PHONY: dist check-dist
dist: build build-windows
	scripts/dist-linux.sh $(BUILD) $(DIST_DIR) $(VERSION)
	scripts/dist-windows.sh $(WIN_BUILD) $(DIST_DIR) $(VERSION)

check-dist: dist
	tests/dist/check-dist.sh $(DIST_DIR) $(VERSION) $(BUILD)
