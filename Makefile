# Thin wrapper over the CMake presets.
#   make run          build (as needed) and run the tool
#   make test         build (as needed) and run the whole test suite
#   make test-PRESET  the suite in one configuration: sanitize, shared, standin

.PHONY: run test build clean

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

clean:
	rm -rf build
