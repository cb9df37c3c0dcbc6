# Thin wrapper over the CMake presets.
#   make run          build (as needed) and run the tool
#   make test         build (as needed) and run the whole test suite
#   make test-PRESET  the suite in one configuration: sanitize, shared, standin
#   make bench        start-up instructions and time against the floor
#   make fuzz         fuzz the report for FUZZ_SECONDS (default 60)

FUZZ_SECONDS ?= 60

.PHONY: run test build bench fuzz clean

run: build
	./build/default/device-survey

build:
	cmake --preset default >/dev/null
	cmake --build --preset default -j

test: build
	ctest --preset default

test-%:
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j
	ctest --preset $*

bench: build
	bench/startup.sh

fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j
	mkdir -p build/fuzz/corpus
	build/fuzz/report_fuzz -seed=1 -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus

clean:
	rm -rf build
