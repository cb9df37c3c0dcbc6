# Thin wrapper over the CMake presets.
#   make run          build the program (as needed) and run it
#   make test         build (as needed) and run the whole test suite
#   make test-PRESET  the suite in one configuration (cmake --list-presets):
#                     sanitize, shared, standin, runtime-11, runtime-12,
#                     runtime-11-static
#   make bench        start-up instructions and time against the floor, for
#                     the default build and the x86-64 release
#   make fuzz         fuzz the report for FUZZ_SECONDS (default 60)
#   make release      the release files of every release-* workflow preset
#                     in dist/, each target built, tested, packaged and its
#                     files checked first; then the EasyBuild easyconfig and
#                     the container image of them all, checked too, and
#                     SHA256SUMS

FUZZ_SECONDS ?= 60
VERSION := $(shell grep -m1 -o 'device-survey VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
# The builds cmake runs are make too; their folder is in every line already.
MAKEFLAGS += --no-print-directory
JOBS := $(shell nproc 2>/dev/null || echo 2)
# For the builds and suites that cmake --workflow runs.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
# A configure prints its own summary, the lines that say which runtime it
# found; the rest of its chatter is dropped. pipefail keeps its status.
SHELL := bash
.SHELLFLAGS := -o pipefail -c
SUMMARY := | { grep -E '^(-- device-survey|CMake (Warning|Error))' || true; }
# The container image's glibc: Debian's libc6 for amd64, then arm64.
LIBC6 = $(shell awk '$$1 == "debian" && $$2 ~ /^libc6:/ { print $$5 }' tools/inputs.lock)
RELEASE_TARGETS = $(shell cmake --list-presets=workflow | sed -n 's/^ *"\(release-[^"]*\)".*/\1/p')

.PHONY: run test build bench fuzz release clean

# A check of dist/ as a whole, after every target's files are there; one
# that cannot run here (status 77) says so and is passed over.
dist_check = { $(1); status=$$?; [ $$status -eq 77 ] && echo "make release: skipped: $(firstword $(1))"; \
  [ $$status -eq 0 ] || [ $$status -eq 77 ]; }

run:
	cmake --preset default -DDEVICE_SURVEY_REQUIRE_GTEST=OFF $(SUMMARY)
	cmake --build --preset default --target device-survey -j $(JOBS)
	./build/default/device-survey

build:
	cmake --preset default -DDEVICE_SURVEY_REQUIRE_GTEST=ON $(SUMMARY)
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

test-%:
	cmake --preset $* -DDEVICE_SURVEY_REQUIRE_GTEST=ON $(SUMMARY)
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS)

bench: build
	bench/startup.sh
	bench/startup.sh release-x86_64

fuzz:
	cmake --preset fuzz $(SUMMARY)
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build/fuzz/corpus
	build/fuzz/report_fuzz -seed=1 -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus

# Each target's files reach dist/ only once its workflow (configure,
# build, package, the suite with the files' checks) has passed. The
# files are the same bytes wherever and whenever they are made from the
# same commit: their times are its time, and the umask, time zone and
# locale of the packer are fixed here.
release: export SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null)
release: export TZ := UTC
release: export LC_ALL := C
release:
	test -n "$$SOURCE_DATE_EPOCH" || { echo "make release: needs the git history, for the time of the last commit" >&2; exit 1; }
	umask 022; rm -rf dist && mkdir -p dist && \
	for target in $(RELEASE_TARGETS); do \
	  rm -rf build/$$target/packages && \
	  cmake --workflow --preset $$target && \
	  find build/$$target/packages -maxdepth 1 -type f -exec cp {} dist/ \; || exit 1; \
	done && \
	tools/make-easyconfig.sh dist $(VERSION) \
	  "$$(sed -n 's/^DEVICE_SURVEY_HOMEPAGE:STRING=//p' build/release-x86_64/CMakeCache.txt)" && \
	$(call dist_check,tests/easybuild/check.sh dist $(VERSION) build/dist-checks/easybuild) && \
	tools/fetch.sh build/downloads $(LIBC6) && \
	python3 tools/make-oci-image.py dist $(VERSION) $(addprefix build/downloads/,$(LIBC6)) && \
	$(call dist_check,tests/container/check.sh dist/device-survey-$(VERSION)-oci.tar \
	  build/release-x86_64/tests/driver/libcuda.so.1 dist/device-survey-$(VERSION)-aarch64.tar.gz \
	  build/dist-checks/container) && \
	(cd dist && sha256sum $$(ls | grep -v -x SHA256SUMS) > SHA256SUMS) && \
	cat dist/SHA256SUMS

clean:
	rm -rf build dist
