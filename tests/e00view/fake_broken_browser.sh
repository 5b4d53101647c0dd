#!/bin/sh
# Stands in for a Chromium that is installed but cannot start, as when a
# library it needs is missing: the browser check must fail on it.
echo "error while loading shared libraries: libnss3.so: cannot open shared object file" >&2
exit 127
