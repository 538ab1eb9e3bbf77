# The newcomer's door: `make run` and `make test` work on a fresh Debian or Ubuntu machine.
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: run test build deps asan tsan format clean

run: build
	./build/osb-advert $(ARGS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

deps:
	@scripts/install-deps

# AddressSanitizer + UndefinedBehaviorSanitizer build and its tests.
asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# ThreadSanitizer build and its tests.
tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan
