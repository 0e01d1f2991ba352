# Entry points: `make demo` and `make test` work on a fresh Debian machine.
JOBS ?= $(shell nproc)
# The display tests share one X server: more than four at once only adds
# contention (windows taking the focus, slow maps), not speed.
XVFB_JOBS ?= $(shell n=$(JOBS); echo $$(( n < 4 ? n : 4 )))
# ctest's limit for every test that sets none of its own; only the few that
# need longer set one.
TEST_TIMEOUT ?= 300
FUZZ_TARGET ?= archive_values
FUZZ_SECONDS ?= 60

.PHONY: deps build test test-build test-headless test-xvfb test-tsan test-tsan-build test32 test32-all demo fuzz bench format clean

deps:
	bash scripts/install-deps

# The release build: the library, the plug-in and the tools, no tests.
build: deps
	cmake --preset release
	cmake --build build/release -j $(JOBS)

test-build: deps
	cmake --preset asan
	cmake --build build/asan -j $(JOBS)

# Every test; the X display tests under a server of their own. Both groups run
# even when the first fails. Results for scripts/slowest-tests go to results*.xml.
test: test-build
	status=0; \
	$(MAKE) --no-print-directory test-headless || status=1; \
	$(MAKE) --no-print-directory test-xvfb || status=1; \
	exit $$status

# The two groups of `make test`, on a build made by test-build (.ci/run times
# each as a step of its own). The tests without a display run without one
# even from a desktop session, as on CI: a window made there would bind to it.
test-headless:
	cd build/asan && env -u DISPLAY ctest --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT) -LE 'xvfb|uhid' --output-junit results.xml

test-xvfb:
	cd build/asan && /usr/bin/python3 $(CURDIR)/tests/support/private_display.py ctest --output-on-failure -j $(XVFB_JOBS) --timeout $(TEST_TIMEOUT) -L xvfb --output-junit results-xvfb.xml

# ThreadSanitizer: only the test programs whose labels cmake/Tessark.cmake
# lists in TESSARK_TSAN_LABELS (label tsan) are built and run.
test-tsan-build: deps
	cmake --preset tsan
	cmake --build build/tsan -j $(JOBS) --target tsan_tests

test-tsan: test-tsan-build
	cd build/tsan && env -u DISPLAY ctest --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT) -L tsan --output-junit results.xml

# The 32-bit build in build/i386: the plug-in plugrt32, tessark-host and the
# test programs labelled arch32 (those whose outcome depends on the
# architecture), run directly or under qemu-i386 through scripts/run32; the
# X display tests among them under Xvfb. Both groups run even when the first
# fails (docs/build32.md).
test32:
	bash scripts/install-deps i386
	cmake --preset i386 -DTESSARK_TESTS32=arch
	cmake --build build/i386 -j $(JOBS) --target arch32_tests
	status=0; \
	(cd build/i386 && env -u DISPLAY ctest --output-on-failure -j 2 --timeout $(TEST_TIMEOUT) -L arch32 -LE xvfb --output-junit results.xml) || status=1; \
	(cd build/i386 && /usr/bin/python3 $(CURDIR)/tests/support/private_display.py ctest --output-on-failure -j 2 --timeout $(TEST_TIMEOUT) -L arch32 -L xvfb --output-junit results-xvfb.xml) || status=1; \
	exit $$status

# Every test program in the 32-bit build, in the same build/i386 (the switch to
# 'all' only adds programs to the default target; nothing built is rebuilt),
# then every test: those without a display, then the X display tests under
# Xvfb, both run even when the first fails. TEST32_JOBS: ctest's parallelism.
# CI runs only test32 (docs/build32.md).
TEST32_JOBS ?= 4
test32-all:
	bash scripts/install-deps i386
	cmake --preset i386 -DTESSARK_TESTS32=all
	cmake --build build/i386 -j $(JOBS)
	status=0; \
	(cd build/i386 && env -u DISPLAY ctest --output-on-failure -j $(TEST32_JOBS) --timeout $(TEST_TIMEOUT) -LE 'xvfb|uhid' --output-junit results.xml) || status=1; \
	(cd build/i386 && /usr/bin/python3 $(CURDIR)/tests/support/private_display.py ctest --output-on-failure -j $(TEST32_JOBS) --timeout $(TEST_TIMEOUT) -L xvfb --output-junit results-xvfb.xml) || status=1; \
	exit $$status

# The demo needs the library, the plug-in and the five programs scripts/demo
# runs; `make build` makes every tool.
DEMO_TARGETS = plugrt64 tessark-demo-schematic tessark-pack tessark-host tessark-render tessark-edit

demo: deps
	cmake --preset release
	cmake --build build/release -j $(JOBS) --target $(DEMO_TARGETS)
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
