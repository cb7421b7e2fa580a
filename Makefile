# Quick start: `make run` starts the configurator against the simulated instrument;
# `make test` installs what is missing, builds every configuration and runs all tests.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 15
APP = build/normal/app/orvel6-configurator

.PHONY: all deps build test run asan tsan fuzz fuzz-long bench screenshots clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	@cmake --preset normal >/dev/null
	@cmake --build --preset normal -j $(JOBS)

test: deps
	cmake --preset normal >/dev/null
	cmake --build --preset normal -j $(JOBS)
	ctest --preset normal -j $(JOBS)
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) --no-tests=ignore
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	./scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)
	./scripts/run-bench.sh build/normal quick >/dev/null
	@echo "make test: all passed"

# Against the simulated instrument; without a display, run it under xvfb-run.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: try  ORVEL6_SIMULATE=1 xvfb-run -a $(APP) --screenshot out.png"; exit 1; fi
	ORVEL6_SIMULATE=1 $(APP)

asan: deps
	cmake --preset asan >/dev/null && cmake --build --preset asan -j $(JOBS) && ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan >/dev/null && cmake --build --preset tsan -j $(JOBS) && ctest --preset tsan -j $(JOBS) --no-tests=ignore

fuzz: deps
	cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j $(JOBS) && ./scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

fuzz-long:
	$(MAKE) fuzz FUZZ_SECONDS=600

bench: build
	./scripts/run-bench.sh build/normal

# A PNG of every screen of the page at the window's default and minimum sizes, against the
# simulated instrument, in the real web view on a private X server; and the plug-in inside a
# music host (jalv.gtk3).
screenshots: build
	ORVEL6_SCREENSHOTS=$(CURDIR)/docs/screenshots build/normal/tests/orvel6_web_tests --gtest_filter='Screenshots.*'
	ORVEL6_SCREENSHOTS=$(CURDIR)/docs/screenshots build/normal/tests/orvel6_lv2_tests --gtest_filter='JalvHost.*'

clean:
	rm -rf build
