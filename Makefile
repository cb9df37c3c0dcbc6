# Thin wrapper over the CMake presets.
#   make run          build the program (as needed) and run it
#   make test         build (as needed) and run the whole test suite
#   make test-PRESET  the suite in one configuration: sanitize, shared, standin
#   make bench        start-up instructions and time against the floor, for
#                     the default build and the x86-64 release
#   make fuzz         fuzz the report for FUZZ_SECONDS (default 60)
#   make release      the release files of every target in dist/, each
#                     built, tested and checked first: x86-64 and aarch64
#                     Linux, x86-64 Windows

FUZZ_SECONDS ?= 60
VERSION := $(shell grep -m1 -o 'device-survey VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)

# Per release target: the runtime tree it links (tools/runtime-tree.sh),
# how its programs run here, its CPack generators (default: tarball, .deb
# and .rpm) and the check of its files (default: check-release.sh).
RELEASE_ARCHES = x86_64 aarch64 windows-x86_64
TREE_x86_64 = 11-static
TREE_aarch64 = 12-aarch64
EMULATOR_aarch64 = qemu-aarch64-static -L /usr/aarch64-linux-gnu
TREE_windows-x86_64 = 11-windows
PACKAGES_windows-x86_64 = ZIP
CHECK_windows-x86_64 = tests/package/check-windows-zip.sh dist $(VERSION)

.PHONY: run test build bench fuzz release clean

run:
	cmake --preset default >/dev/null
	cmake --build --preset default --target device-survey -j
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
	$(MAKE) bench-release-x86_64

bench-release-%:
	tools/runtime-tree.sh $(TREE_$*) build/trees/cuda$(TREE_$*)
	bench/startup.sh release-$*

fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j
	mkdir -p build/fuzz/corpus
	build/fuzz/report_fuzz -seed=1 -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus

release: $(RELEASE_ARCHES:%=release-%)

release-%:
	tools/runtime-tree.sh $(TREE_$*) build/trees/cuda$(TREE_$*)
	$(MAKE) test-release-$*
	rm -rf build/release-$*/packages
	cpack --config build/release-$*/CPackConfig.cmake -G "$(or $(PACKAGES_$*),TGZ;DEB;RPM)" \
	  -B build/release-$*/packages >/dev/null
	mkdir -p dist
	find build/release-$*/packages -maxdepth 1 -type f -exec cp {} dist/ \;
	$(or $(CHECK_$*),EMULATOR="$(EMULATOR_$*)" tests/package/check-release.sh dist $(VERSION) $*)

clean:
	rm -rf build dist
