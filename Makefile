# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README: `make run` and `make test`.
# Each one installs what the build needs, configures and builds first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings are errors in CI (CI=true is set there) and wherever WERROR=ON.
WERROR     ?= $(if $(CI),ON,OFF)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test package test-sanitize format format-check clean \
        fuzz fuzz-smoke fuzz-build bench bench-windows test-windows windows-dist win-build

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=$(WERROR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/quorvel

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Debian source package and the binary packages (quorvel, quorvel-cli
# and their -dbgsym), built by dpkg-buildpackage from a copy of the sources,
# left in $(BUILD)/package/.
package: deps
	scripts/build-package $(BUILD)/package

# The same suite once more, built with AddressSanitizer and UBSan.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_WERROR=$(WERROR) -DQUORVEL_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# libFuzzer targets (clang, ASan, UBSan) in their own build folder: `fuzz`
# runs each for 60 s, `fuzz-smoke` for 10 s so that CI keeps them working.
FUZZ_BUILD ?= build-fuzz
FUZZ_DEPS  := clang libclang-rt-14-dev
fuzz-build:
	QUORVEL_EXTRA_DEPS="$(FUZZ_DEPS)" scripts/install-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_WERROR=$(WERROR) $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	tests/fuzz/run $(FUZZ_BUILD) 60

fuzz-smoke: fuzz-build
	tests/fuzz/run $(FUZZ_BUILD) 10

# The Windows build: cross-built with MinGW-w64 into $(WIN_BUILD) and tested
# under Wine, the editor included when Qt for Windows is found (see
# scripts/find-qt-windows; without it the editor is left out and CI fails).
# The Linux build comes first: the companion's results are compared with it.
WIN_BUILD ?= build-win
WIN_DEPS  := g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 \
             qt6-translations-l10n nsis zip locales \
             fonts-wine imagemagick
test-windows: win-build
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The Windows distribution: $(WIN_BUILD)/dist/ gets the folder, its .zip and
# the installer (quorvel-<version>-setup.exe).
windows-dist: win-build
	cmake --build $(WIN_BUILD) --target windows-installer

win-build: build
	QUORVEL_EXTRA_DEPS="$(WIN_DEPS)" scripts/install-deps
	@qt=$$(scripts/find-qt-windows $(WIN_BUILD)) || { \
	    echo "test-windows: the Windows editor is left out (no Qt for Windows)"; \
	    if [ -n "$(CI)" ]; then exit 1; fi; qt=""; }; \
	set -x; cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=$(WERROR) \
	    -DQUORVEL_QT_WINDOWS_PREFIX="$$qt" \
	    -DQUORVEL_LINUX_BUILD=$(abspath $(BUILD)) $(CMAKE_ARGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)

# Benchmarks with their own runner; never part of `make test`.
BENCH_DEPS := strace xvfb libx11-dev libxdamage-dev python3
bench:
	QUORVEL_EXTRA_DEPS="$(BENCH_DEPS)" scripts/install-deps
	bench/run

# The Windows editor's start under Wine against its twin built alike.
bench-windows: win-build
	QUORVEL_EXTRA_DEPS="$(BENCH_DEPS)" scripts/install-deps
	bench/run-windows

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) build-bench
