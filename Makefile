# The newcomer's door: `make run` and `make test` work on a fresh Debian or Ubuntu machine.
JOBS ?= $(shell nproc)
ARGS ?=
FUZZ_SECONDS ?= 60
# Where `make install` puts the program: the user's own tree, or the system's as root.
PREFIX ?= $(if $(filter 0,$(shell id -u)),/usr/local,$(HOME)/.local)

# The build's own make runs below this one: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: run test build deps release clang asan tsan fuzz install package format clean

# (Re)configures a preset's build folder, quietly: cheap, and keeps it in step with the preset.
configure = @cmake --preset $(1) >/dev/null

# Builds only the program, then runs it: `make run ARGS="--opl mame"`.
run: deps
	$(call configure,default)
	@cmake --build --preset default --target osb-advert -j $(JOBS)
	./build/osb-advert $(ARGS)

build: deps
	$(call configure,default)
	@cmake --build --preset default -j $(JOBS)

test: build
	@ctest --test-dir build --output-on-failure -j $(JOBS)

deps:
	@scripts/install-deps

# The same tests in the packaged Release build (GCC), in a Clang build, and under the sanitizers.
# LeakSanitizer leaves alone what the system's X11 and D-Bus libraries keep, silently: the
# tests read the program's standard error.
asan: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
release clang asan tsan: deps
	$(call configure,$@)
	@cmake --build --preset $@ -j $(JOBS)
	@ctest --test-dir build-$@ --output-on-failure -j $(JOBS)

# libFuzzer targets (tests/fuzz), each run for FUZZ_SECONDS at the same time.
fuzz: deps
	$(call configure,fuzz)
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

# What `make install` and `make package` need built: the program, its icons and its man page.
INSTALL_TARGETS = osb-advert osb_icons osb_man_page

# The Release build's program and files into PREFIX (bin/, share/...): `make install PREFIX=/opt/x`.
install: deps
	$(call configure,release)
	@cmake --build --preset release --target $(INSTALL_TARGETS) -j $(JOBS)
	@cmake --install build-release --prefix $(PREFIX)

# A Debian package of the same, in build-release/package/. cpack wants the whole build (tests
# included) built, and would build it one job at a time.
package: deps
	$(call configure,release)
	@cmake --build --preset release -j $(JOBS)
	@cpack --config build-release/CPackConfig.cmake -B build-release/package

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-release build-clang build-asan build-tsan build-fuzz
