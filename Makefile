# The everyday entry points. Each one first installs whatever Debian packages are missing.
JOBS ?= $(shell nproc)

.PHONY: deps configure build demo test install-user asan fuzz bench clean format

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

demo: build
	@scripts/demo

test: build
	@ctest --preset default

# Installs the build for this user in the layout the program updates itself in
# (versions/<version>, the "current" link, ~/.local/bin/quorvane, the desktop entry).
install-user: build
	@scripts/install-user build

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan

# Reference-tool comparison and hot-path timings; not part of `make test`.
bench: build
	@scripts/bench

FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	@scripts/run-fuzzers $(FUZZ_SECONDS)

format:
	@scripts/format

clean:
	rm -rf build build-asan build-fuzz
