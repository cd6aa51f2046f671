# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README: `make run` and `make test`.
# Each one installs what it needs, configures and builds first: `make run`
# what building and running the editor needs, and builds the editor alone;
# `make test` (and `make build`) also what the tests need, and builds them.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings are errors in CI (CI=true is set there) and wherever WERROR=ON.
WERROR     ?= $(if $(CI),ON,OFF)
CMAKE_ARGS ?=

.PHONY: all deps deps-run configure configure-run build build-editor run test package dist test-sanitize format format-check clean \
        fuzz fuzz-smoke fuzz-build bench bench-windows test-windows windows-dist win-build

all: build

deps:
	@scripts/install-deps test

deps-run:
	@scripts/install-deps run

# The build of `make build`, `make run` and `make test` compiles and links
# with Debian's flags (scripts/debian-buildflags: dpkg-buildflags with every
# hardening feature on, as debian/rules builds the package) and, like
# debhelper, build type None, which adds nothing to them: the tests run
# against code compiled as the package compiles it, and the package build
# of the test suite leaves them out. Without dpkg-buildflags (dpkg-dev, which
# build-essential brings), RelWithDebInfo. Evaluated when configuring, after
# install-deps has run.
DEB_CXXFLAGS = $(shell scripts/debian-buildflags CXXFLAGS 2>/dev/null)
DEB_LDFLAGS  = $(shell scripts/debian-buildflags LDFLAGS 2>/dev/null)
BUILD_FLAGS  = $(if $(DEB_CXXFLAGS),-DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=$(DEB_CXXFLAGS)" \
                   $(foreach kind,EXE SHARED MODULE,"-DCMAKE_$(kind)_LINKER_FLAGS=$(DEB_LDFLAGS)"),\
                   -DCMAKE_BUILD_TYPE=RelWithDebInfo)
CONFIGURE = cmake -S . -B $(BUILD) $(BUILD_FLAGS) -DQUORVEL_WERROR=$(WERROR) $(CMAKE_ARGS)

configure: deps
	$(CONFIGURE)

configure-run: deps-run
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The editor alone: no test program is compiled.
build-editor: configure-run
	cmake --build $(BUILD) -j $(JOBS) --target quorvel

run: build-editor
	$(BUILD)/src/app/quorvel

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Debian source package and the binary packages (quorvel, quorvel-cli
# and their -dbgsym), built by dpkg-buildpackage from a copy of the sources,
# left in $(BUILD)/package/.
package:
	@scripts/install-deps package
	scripts/build-package $(BUILD)/package

# The release tarball quorvel-VERSION.tar.xz of HEAD and its .sha256, in
# $(BUILD)/dist/ (scripts/make-dist; the test package_dist builds one).
dist:
	@QUORVEL_EXTRA_DEPS="git xz-utils" scripts/install-deps none
	scripts/make-dist $(BUILD)/dist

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
	QUORVEL_EXTRA_DEPS="$(FUZZ_DEPS)" scripts/install-deps run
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
# The distribution copies the licence texts of what it ships from
# gcc-mingw-w64-x86-64-posix-runtime, mingw-w64-x86-64-dev and libqt6core6.
WIN_DEPS  := g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 \
             qt6-translations-l10n nsis zip locales \
             fonts-wine imagemagick \
             gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev libqt6core6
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
	QUORVEL_EXTRA_DEPS="$(BENCH_DEPS)" scripts/install-deps run
	bench/run

# The Windows editor's start under Wine against its twin built alike.
bench-windows: win-build
	QUORVEL_EXTRA_DEPS="$(BENCH_DEPS)" scripts/install-deps
	bench/run-windows

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) build-bench
