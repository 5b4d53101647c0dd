# The Python reader (python/): check-python installs it as a user would,
# offline, into a virtual environment that sees Debian's geopandas, and runs
# its suite there against the build's e00view, from outside the source tree
# so that the installed package is the one imported.
PYTHON3 ?= /usr/bin/python3
PYTHON_CHECK_SECONDS ?= 600
CHECK_TARGETS += check-python

.PHONY: check-python
check-python: build
	tests/python/check-python.sh $(PYTHON3) $(BUILD) $(PYTHON_CHECK_SECONDS)
