# Set-up and everyday commands. Each target bootstraps what it needs on a fresh machine:
# Debian packages for the build, the virtual environment, and the project installed into it.
PYTHON ?= python3
VENV   := .venv
PY     := $(VENV)/bin/python
PIP    := $(PY) -m pip
DEB_PACKAGES := pkg-config liblua5.4-dev
SOURCES := $(shell find runtime types containers device services module library simulator native python tests/family \
             -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.py' -o -name '*.pyi' -o -name 'py.typed' \) 2>/dev/null) \
           CMakeLists.txt pyproject.toml
# Extra CMake definitions, e.g. make test CMAKE_DEFINES="-C cmake.define.HX_SANITIZE=address"
CMAKE_DEFINES ?=

SANITIZERS := address,undefined
ASAN_RUNTIME = $(shell $(CXX) -print-file-name=libasan.so) $(shell $(CXX) -print-file-name=libubsan.so) \
               $(shell $(CXX) -print-file-name=libstdc++.so)

.PHONY: demo test bench docs sanitize sanitize-installed fuzz clean system-packages installed

demo: $(VENV)/.installed
	$(PY) -m hx demo

test: $(VENV)/.installed $(VENV)/.typing-deps $(VENV)/.docs-deps
	$(PY) -m pytest -q

bench: $(VENV)/.installed $(VENV)/.bench-deps
	$(PY) bench/run.py

installed: $(VENV)/.installed

# The documentation site, from the installed package's docstrings, into build/docs/html/.
docs: $(VENV)/.installed $(VENV)/.docs-deps
	$(PY) -m sphinx -W --keep-going -q -b html -d build/docs/doctrees docs build/docs/html
	@echo "build/docs/html/index.html"

# The same suite against a build with AddressSanitizer and UndefinedBehaviorSanitizer, in a
# virtual environment of its own.
ASAN_OPTIONS_BASE := detect_leaks=0:abort_on_error=1:allocator_may_return_null=1
SANITIZER_ENV = LD_PRELOAD="$(ASAN_RUNTIME)" ASAN_OPTIONS=$(ASAN_OPTIONS_BASE) \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

sanitize-installed:
	$(MAKE) installed VENV=.venv-sanitize \
	    CMAKE_DEFINES="-C cmake.define.HX_SANITIZE=$(SANITIZERS) -C cmake.build-type=Debug -C build-dir=build/sanitize"

sanitize: sanitize-installed
	$(SANITIZER_ENV) .venv-sanitize/bin/python -m pytest -q -p no:cacheprovider

# Every flat function called with hostile values, in child processes of the sanitizer build, for
# FUZZ_MINUTES minutes (FUZZ_SEED makes a run repeatable). Prints calls, crashes, hangs and seeds.
# Allocations above 1 GiB fail (a huge size from a hostile value then takes the binding's
# out-of-memory path instead of the machine's memory, shared by the children running side by side).
FUZZ_MINUTES ?= 2
fuzz: sanitize-installed
	$(SANITIZER_ENV) ASAN_OPTIONS=$(ASAN_OPTIONS_BASE):max_allocation_size_mb=1024 \
	    .venv-sanitize/bin/python fuzz/fuzz.py --minutes $(FUZZ_MINUTES)

system-packages:
	@missing=""; \
	command -v pkg-config >/dev/null 2>&1 || missing="$(DEB_PACKAGES)"; \
	if [ -z "$$missing" ] && ! pkg-config --exists lua5.4; then missing="$(DEB_PACKAGES)"; fi; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = "0" ]; then \
	    echo "Installing Debian packages: $$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	  else \
	    echo "Missing Debian packages: $$missing"; \
	    echo "Install them with: sudo apt-get install $$missing"; exit 1; \
	  fi; \
	fi

$(VENV)/.deps: pyproject.toml Makefile | system-packages
	test -x $(PY) || $(PYTHON) -m venv $(VENV)
	$(PIP) install -q --upgrade pip
	$(PIP) install -q "scikit-build-core>=0.8" cmake ninja "pytest>=7" "tqdm>=4.60" "typing_extensions>=4.6" numpy
	touch $@

$(VENV)/.installed: $(VENV)/.deps $(SOURCES)
	$(PIP) install -q --no-build-isolation --no-deps \
	    -C cmake.define.HX_TEST_MODULES=ON $(CMAKE_DEFINES) .
	touch $@

# The type checkers that the typing test runs (tests/test_typing.py). (numpy, for the buffer tests,
# is in every environment, the sanitizer's too.)
$(VENV)/.typing-deps: $(VENV)/.deps
	$(PIP) install -q "mypy>=1.4" "basedpyright>=1.10"
	touch $@

# Sphinx, for make docs and the documentation test (tests/test_docs.py): the docs extra.
$(VENV)/.docs-deps: $(VENV)/.deps pyproject.toml
	$(PIP) install -q "sphinx>=5"
	touch $@

$(VENV)/.bench-deps: $(VENV)/.deps pyproject.toml
	$(PIP) install -q "nanobind>=2.0" "pybind11>=2.10" "matplotlib>=3.3"
	touch $@

clean:
	rm -rf build .venv .venv-sanitize
