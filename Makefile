# User interface of the build. `make test` installs what a fresh Debian 12
# machine lacks, then builds and tests x86_64, i386 and a sanitizer build.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 60

.PHONY: all deps test install bench demo fuzz clean

# `make` and `make demo` build the library alone (no tests), so they need
# only the packages of their own profile.
LIBRARY_ONLY = -DWBEMBRISMI_TESTS=OFF

all:
	@scripts/install-deps.sh build
	cmake -S . -B $(BUILD)/x86_64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LIBRARY_ONLY) -DWBEMBRISMI_EXAMPLES=OFF
	cmake --build $(BUILD)/x86_64 -j $(JOBS)

# Everything `make test` needs, i386 packages included (as root, once).
deps:
	@scripts/install-deps.sh test

test: deps
	@scripts/test-all.sh $(BUILD)

install: all
	cmake --install $(BUILD)/x86_64 --prefix $(PREFIX)

bench:
	@scripts/install-deps.sh bench
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DWBEMBRISMI_BENCH=ON -DWBEMBRISMI_TESTS=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@scripts/run-bench.sh $(BUILD)/bench

demo:
	@scripts/install-deps.sh demo
	cmake -S . -B $(BUILD)/x86_64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LIBRARY_ONLY) -DWBEMBRISMI_EXAMPLES=ON
	cmake --build $(BUILD)/x86_64 -j $(JOBS)
	@scripts/run-demo.sh $(BUILD)/x86_64

fuzz:
	@scripts/install-deps.sh fuzz
	@scripts/fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
