# Thin wrapper over the CMake presets.
#   make run          build the program (as needed) and run it
#   make test         build (as needed) and run the suite but the clean-root
#                     builds; LABEL=unit (or program, driver, package,
#                     release, installed, distribution; several as a|b)
#                     runs that part alone, NOT_LABEL=build-independent all
#                     but the tests of the tools, which answer the same in
#                     every configuration
#   make test-distributions  the Debian source package built and installed
#                     in clean roots (root, the archive, minutes);
#                     DISTRIBUTIONS=REGEX: the tests it matches alone
#   make test-PRESET  the suite in one configuration (cmake --list-presets):
#                     sanitize, shared, standin, no-toolkit, runtime-11, runtime-12,
#                     runtime-11-static
#   make bench        start-up instructions and time against the floor, for
#                     the default build and the x86-64 release
#   make fuzz         fuzz the report for FUZZ_SECONDS (default 60)
#   make release      the release files of every release-* workflow preset,
#                     checked, in dist/ (release/README.md: the steps);
#                     FROM=STEP: a stopped release goes on at STEP
#   make check-release  DIST's files (default dist) against every promise;
#                     KEY=FILE: every signature by that public key
#   make source-package  the Debian source package of the last commit
#                     (.dsc, .orig.tar.gz, .debian.tar.xz) in build/source-package;
#                     its settings: doc/building.md

FUZZ_SECONDS ?= 60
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

# The runtime trees the configure tests assemble from the download cache,
# fetched first where the registries answer; where they do not, those
# tests skip, naming the command that fetches.
FETCH_TEST_INPUTS = @mkdir -p build/default/trees; for tree in 11 12 11-static; do \
	  tools/runtime-tree.sh $$tree build/default/trees/$$tree >build/default/trees/$$tree.log 2>&1 || \
	    echo "make test: cannot fetch the runtime tree $$tree ($$(tail -n 1 build/default/trees/$$tree.log))"; \
	done

DIST ?= dist
# ctest's selection of a part of the suite by its labels (tests/CMakeLists.txt).
LABELS := $(if $(LABEL),-L '^($(LABEL))$$') $(if $(NOT_LABEL),-LE '^($(NOT_LABEL))$$')
# make test, the quick loop, leaves the clean-root builds to their own
# target unless a LABEL asks for them.
QUICK_LABELS := $(if $(LABEL),$(LABELS),-LE '^($(if $(NOT_LABEL),$(NOT_LABEL)|)distribution)$$')
# No Python the build, the tests or the checks start writes bytecode
# beside the modules it imports (the machine's own, as root).
export PYTHONDONTWRITEBYTECODE := 1

.PHONY: run test test-distributions build bench fuzz release check-release source-package clean

run:
	cmake --preset default -DDEVICE_SURVEY_REQUIRE_GTEST=OFF $(SUMMARY)
	cmake --build --preset default --target device-survey -j $(JOBS)
	./build/default/device-survey

build:
	cmake --preset default -DDEVICE_SURVEY_REQUIRE_GTEST=ON $(SUMMARY)
	cmake --build --preset default -j $(JOBS)

# Each skipped test's reason, after the summary that counts them; a skip
# that names none fails the run.
# $(1): the build folder; $(2): its JUnit file (default junit.xml).
SKIPPED = status=$$?; python3 tests/skipped-tests.py build/$(1)/$(or $(2),junit.xml) | sed 's/^/skipped: /' || status=1; exit $$status

test: build
	$(FETCH_TEST_INPUTS)
	ctest --preset default -j $(JOBS) $(QUICK_LABELS) --output-junit junit.xml; $(call SKIPPED,default)

# Each suite's lines (its tests print their summaries alone) as they come.
test-distributions: build
	ctest --preset default -j $(JOBS) -L '^distribution$$' $(if $(DISTRIBUTIONS),-R '$(DISTRIBUTIONS)') -V --test-output-size-passed 65536 \
	  --output-junit junit-distributions.xml; $(call SKIPPED,default,junit-distributions.xml)

test-%:
	cmake --preset $* -DDEVICE_SURVEY_REQUIRE_GTEST=ON $(SUMMARY)
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS) $(LABELS) --output-junit junit.xml; $(call SKIPPED,$*)

bench: build
	bench/startup.sh
	bench/startup.sh $$(python3 release/model target native name)

fuzz:
	cmake --preset fuzz $(SUMMARY)
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build/fuzz/corpus
	build/fuzz/report_fuzz -seed=1 -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus

# ALLOW_SKIPPED=1 releases with checks that could not run, ALLOW_DIRTY=1 a
# tree with changes not committed; both are recorded in the .buildinfo.
release:
	release/release.sh $(if $(FROM),--from $(FROM))

# A folder of release files (DIST, default dist) against every promise;
# with KEY, the project's public key as the site holds it, every signature.
check-release:
	release/check-release.py $(if $(KEY),--key "$(KEY)") $(DIST)

clean:
	rm -rf build dist

source-package:
	debian-source/source-package.sh build/source-package
