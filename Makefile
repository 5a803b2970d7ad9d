# User interface of the build. `make test` installs what a fresh Debian 12
# machine lacks, then builds and tests x86_64, i386 and a sanitizer build.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 60

.PHONY: all deps test install bench demo fuzz clean

all:
	cmake -S . -B $(BUILD)/x86_64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/x86_64 -j $(JOBS)

deps:
	@scripts/install-deps.sh

test: deps
	@scripts/test-all.sh $(BUILD)

install: all
	cmake --install $(BUILD)/x86_64 --prefix $(PREFIX)

bench: deps
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DWBEMBRISMI_BENCH=ON -DWBEMBRISMI_TESTS=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@scripts/run-bench.sh $(BUILD)/bench

demo: deps
	cmake -S . -B $(BUILD)/x86_64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/x86_64 -j $(JOBS)
	@scripts/run-demo.sh $(BUILD)/x86_64

fuzz: deps
	@scripts/fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
