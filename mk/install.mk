# make install: e00view into PREFIX (staged under DESTDIR when set), as
# tools/e00view/CMakeLists.txt's install rules lay it out:
#   PREFIX/bin/e00view
#   PREFIX/lib/e00view/libe00flt.so, libZandrel.so, libOrvessa.so
#   PREFIX/share/man/man1/e00view.1
#   PREFIX/share/doc/e00view/README.md
# make uninstall takes the same files away, and the directories of e00view's
# own; the shared ones (bin, share/man/man1) stay unless DESTDIR is a
# staging tree, where every directory the install left empty goes.
PREFIX  ?= /usr/local
DESTDIR ?=
CHECK_TARGETS += check-install

INSTALLED_FILES := bin/e00view lib/e00view/libe00flt.so lib/e00view/libZandrel.so lib/e00view/libOrvessa.so \
                   share/man/man1/e00view.1 share/doc/e00view/README.md
INSTALLED_DIRS  := lib/e00view share/doc/e00view
SHARED_DIRS     := share/man/man1 share/man share/doc bin lib share

.PHONY: install uninstall check-install
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@root="$(DESTDIR)$(PREFIX)"; \
	if [ ! -d "$$root" ]; then echo "uninstall: nothing installed in $$root"; exit 0; fi; \
	for f in $(INSTALLED_FILES); do rm -f "$$root/$$f"; done; \
	for d in $(INSTALLED_DIRS); do \
	    if [ -d "$$root/$$d" ] && ! rmdir "$$root/$$d"; then echo "uninstall: $$root/$$d holds other files; left in place"; fi; \
	done; \
	if [ -n "$(DESTDIR)" ]; then \
	    for d in $(SHARED_DIRS); do rmdir "$$root/$$d" 2>/dev/null || true; done; \
	    p="$(PREFIX)"; while [ "$$p" != / ] && [ "$$p" != . ] && rmdir "$(DESTDIR)$$p" 2>/dev/null; do p=$$(dirname "$$p"); done; \
	fi; \
	echo "uninstall: e00view removed from $$root"

# An install into a staging tree that runs from there (and from a copy
# elsewhere), its manual page read by man, and an uninstall that leaves the
# tree as it found it.
check-install: build
	tests/install/check-install.sh $(BUILD)
