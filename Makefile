# Entry points: `make demo` and `make test` work on a fresh Debian machine.
JOBS ?= $(shell nproc)
FUZZ_TARGET ?= archive_values
FUZZ_SECONDS ?= 60

.PHONY: deps build test demo fuzz bench format clean

deps:
	bash scripts/install-deps

build: deps
	cmake --preset release
	cmake --build build/release -j $(JOBS)

test: deps
	cmake --preset asan
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS) -LE xvfb

demo: build
	bash scripts/demo build/release

fuzz: deps
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS) --target fuzz_$(FUZZ_TARGET)
	bash scripts/run-fuzz build/fuzz $(FUZZ_TARGET) $(FUZZ_SECONDS)

bench:
	bash scripts/install-deps bench
	cmake --preset bench
	cmake --build build/bench -j $(JOBS)
	bash scripts/run-bench build/bench

format:
	bash tests/build/check_format.sh . --fix

clean:
	rm -rf build
