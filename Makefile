# The newcomer's door: `make run` and `make test` work on a fresh Debian or Ubuntu machine.
JOBS ?= $(shell nproc)
ARGS ?=
# More for ctest: `make asan CTEST_ARGS="-LE realtime"` leaves out the tests that run in real time.
CTEST_ARGS ?=
FUZZ_SECONDS ?= 60
# Where `make install` puts the program: the user's own tree, or the system's as root.
PREFIX ?= $(if $(filter 0,$(shell id -u)),/usr/local,$(HOME)/.local)

# The build's own make runs below this one: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: run test build deps release clang asan tsan fuzz install package format format-check clean web web-test

# (Re)configures a preset's build folder, quietly: cheap, and keeps it in step with the preset.
configure = @cmake --preset $(1) >/dev/null
# build/ as `make run` and `make web` first make it: without the tests, whose packages they do
# not install; `make build` and `make test` turn them on.
first_without_tests = $(if $(wildcard build/CMakeCache.txt),,-DBUILD_TESTING=OFF)
configure_run = @cmake --preset default $(first_without_tests) >/dev/null

# What each target installs first (scripts/install-deps SET...): running needs less than testing.
DEPS = run
run install: DEPS = run
build test release asan tsan: DEPS = test
clang: DEPS = test clang
fuzz: DEPS = run clang
package: DEPS = package

# Builds only the program, then runs it: `make run ARGS="--opl mame"`.
run: deps
	$(configure_run)
	@cmake --build --preset default --target osb-advert -j $(JOBS)
	./build/osb-advert $(ARGS)

build: deps
	@cmake --preset default -DBUILD_TESTING=ON >/dev/null
	@cmake --build --preset default -j $(JOBS)

test: build
	@ctest --test-dir build --output-on-failure -j $(JOBS) $(CTEST_ARGS)

deps:
	@scripts/install-deps $(DEPS)

# The same tests in a Clang build and under the sanitizers. LeakSanitizer leaves alone what the
# system's X11 and D-Bus libraries keep, silently: the tests read the program's standard error.
asan: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
clang asan tsan: deps
	$(call configure,$@)
	@cmake --build --preset $@ -j $(JOBS)
	@ctest --test-dir build-$@ --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# libFuzzer targets (tests/fuzz), each run for FUZZ_SECONDS at the same time.
fuzz: deps
	$(call configure,fuzz)
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

# Debian's build flags for the Release builds that are tested and installed, as the package has them:
# hardened (stack protector, fortify, relro and now) and with this folder's path left out of
# the objects, so a build elsewhere gives the same bytes.
buildflags = $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))
debian_flags = -DCMAKE_CXX_FLAGS="$(call buildflags,CPPFLAGS) $(call buildflags,CXXFLAGS)" \
	-DCMAKE_EXE_LINKER_FLAGS="$(call buildflags,LDFLAGS)"

# The same tests in the Release build (GCC) with those flags, built in the folder `make install`
# builds from (build-package/), the tests turned on there: what is tested is what it installs,
# and it is built once. (It turns the tests off again, which rebuilds nothing.) `make package`
# builds as Debian does, from debian/, and runs the suite there itself.
release: deps
	@cmake --preset package $(debian_flags) -DBUILD_TESTING=ON >/dev/null
	@cmake --build --preset package -j $(JOBS)
	@ctest --test-dir build-package --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The installed Release build, without the tests (`make release` runs them): all it builds is
# what it installs. `make install PREFIX=/opt/x` puts it into PREFIX (bin/, libexec/, share/),
# the program stripped as the package has it.
install: deps
	@cmake --preset package $(debian_flags) >/dev/null
	@cmake --build --preset package -j $(JOBS)
	@cmake --install build-package --prefix $(PREFIX) --strip

# The Debian package, built as Debian builds it (dpkg-buildpackage from debian/, the test suite
# run unless DEB_BUILD_OPTIONS has nocheck; noopt and the rest honoured): from a copy of this
# tree's files in build-package/package/osb-advert, so the package and its .changes,
# .buildinfo and debug symbols land in build-package/package/. Dated by debian/changelog's
# newest entry (the copies' own times are the copy's, later, so every file is dated so, as in a
# fresh clone), so every build of one source gives the same bytes.
package: deps
	@rm -rf build-package/package && mkdir -p build-package/package/osb-advert
	@if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	  git ls-files -z --cached --others --exclude-standard | \
	    tar --null --ignore-failed-read -T - -cf - 2>/dev/null; \
	else \
	  tar --exclude=./build --exclude='./build-*' --exclude='./obj-*' -cf - .; \
	fi | tar -xmf - -C build-package/package/osb-advert
	@cd build-package/package/osb-advert && dpkg-buildpackage -us -uc -b -J$(JOBS)
	@ls build-package/package/*.deb

# The web page, build-web/dist/index.html, one file with everything it runs inside it, built
# with Debian's emscripten (whose Node.js does not look in Debian's module folder by itself)
# and esbuild. The glyph tables come from the native make_glyphs.
EMENV = NODE_PATH=/usr/share/nodejs
web:
	@scripts/install-deps run web
	$(configure_run)
	@cmake --build --preset default --target make_glyphs -j $(JOBS)
	@$(EMENV) emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DOSB_GLYPH_TOOL=$(CURDIR)/build/tools/make_glyphs \
	  -DOSB_ADPLUG_SOURCE=$(CURDIR)/build-web/adplug/source/src >/dev/null
	@$(EMENV) cmake --build build-web --target osb-web-page -j $(JOBS)

# The page's tests: its weight, the same show as the native capture under Node.js (a test build
# of its own, in build-web/test/), and the page in headless Chromium.
web-test: web build
	@$(EMENV) cmake --build build-web -j $(JOBS)
	@tests/web/run build-web build

# clang-format is no dependency of the build: install-deps brings it for these targets alone.
# The include rules' fixtures keep their includes in the order the test needs.
FORMAT_FILES = git ls-files '*.cc' '*.h' ':!:tests/fixtures/'
format:
	@scripts/install-deps clang-format
	$(FORMAT_FILES) | xargs clang-format -i

# Fails, naming the lines, where a file is not as `make format` would leave it (CI runs it).
format-check:
	@scripts/install-deps clang-format
	@$(FORMAT_FILES) | xargs clang-format --dry-run -Werror

clean:
	rm -rf build build-release build-package build-clang build-asan build-tsan build-fuzz build-web
