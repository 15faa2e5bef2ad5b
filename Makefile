# The commands a player or developer needs: `make run` to play, `make test` after every
# change (a few minutes), `make check` for everything, as CI runs it.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)
# Test targets other parts of the project bring (web-test, windows-test): make check runs
# each one after its own stages. Add yours in your own block: CHECK_TARGETS += my-test
CHECK_TARGETS :=
# Further targets the sanitizer build makes for its tests: SAN_TARGETS += my-target
SAN_TARGETS :=

.PHONY: all setup configure run test check soak bench assets clean
.PHONY: quick-stages slow-stages build-only san-build

all: configure
	cmake --build $(BUILD) -j$(JOBS)

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ln -sf $(BUILD)/compile_commands.json compile_commands.json

run: all
	./$(BUILD)/bottlebat

# Each stage prints "stage <name>: <seconds> s" as it ends; the closing summary repeats
# them with the total, so it shows where the time goes. The first failing stage stops the run.
STAGE_LOG = $(CURDIR)/$(BUILD)/stage-times.log
STAGE = STAGE_LOG=$(STAGE_LOG) bash tools/stage.sh
CTEST = ctest --output-on-failure --no-tests=error -j2

define timedStages
	@mkdir -p $(BUILD) && : >$(STAGE_LOG); start=$$(date +%s.%N); \
	$(MAKE) --no-print-directory $(1); status=$$?; \
	echo "---- time by stage"; cat $(STAGE_LOG); \
	awk -v a=$$start -v b=$$(date +%s.%N) 'BEGIN { printf "total: %.1f s\n", b - a }'; \
	if [ $$status = 0 ]; then echo "$@: all stages passed"; else echo "$@: FAILED"; fi; \
	exit $$status
endef

# Every unit test, plain and under the sanitizers, the allocation check, a short long run,
# the data files against their hashes, and the real game: a few pitches until one is hit,
# and one start with broken data.
test:
	$(call timedStages,quick-stages)

# All of make test, then the thousand-match long run, the data regenerated, every window
# test (the whole match, all the broken-data starts, screens, window, ...) and CHECK_TARGETS.
check:
	$(call timedStages,quick-stages slow-stages)

quick-stages:
	@$(STAGE) "setup" bash tools/setup.sh
	@$(STAGE) "build" $(MAKE) --no-print-directory build-only
	@$(STAGE) "build with sanitizers" $(MAKE) --no-print-directory san-build
	@cd $(BUILD) && if ctest -N -LE 'quick|slow|unit' | grep -q 'Test *#'; then \
	  echo "tests labelled neither quick nor slow (they would never run):"; ctest -N -LE 'quick|slow|unit'; exit 1; fi
	@$(STAGE) "unit tests" sh -c 'cd $(BUILD) && $(CTEST) -L unit'
	@$(STAGE) "long run, 20 matches" sh -c 'cd $(BUILD) && $(CTEST) -L quick -L long'
	@$(STAGE) "sanitizers: unit tests and a short long run" sh -c 'cd $(SAN_BUILD) && $(CTEST) -L "quick|unit"'
	@$(STAGE) "data files against their hashes" sh -c 'cd $(BUILD) && $(CTEST) -L quick -L data'
	@$(STAGE) "window: quick runs" sh -c 'cd $(BUILD) && $(CTEST) -L quick -L e2e'

slow-stages:
	@$(STAGE) "long run, 1000 matches" sh -c 'cd $(BUILD) && $(CTEST) -L slow -L long'
	@$(STAGE) "sanitizers: long run, 50 matches" sh -c 'cd $(SAN_BUILD) && $(CTEST) -L slow'
	@$(STAGE) "data files regenerated" sh -c 'cd $(BUILD) && $(CTEST) -L slow -L data'
	@for t in $$(cd $(BUILD) && ctest -N -L slow -L e2e | sed -n 's/^ *Test *#[0-9]*: //p'); do \
	  $(STAGE) "window: $$t" sh -c "cd $(BUILD) && $(CTEST) -R '^$$t\$$'" || exit 1; done
	@for t in $(CHECK_TARGETS); do $(STAGE) "$$t" $(MAKE) --no-print-directory $$t || exit 1; done

# The builds without the set-up in front, so the stages time them apart.
build-only:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ln -sf $(BUILD)/compile_commands.json compile_commands.json
	cmake --build $(BUILD) -j$(JOBS)

san-build:
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOTTLEBAT_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j$(JOBS) --target unit_tests long_run replay_fuzz $(SAN_TARGETS)

soak: all
	./$(BUILD)/tests/long_run --matches 10000

bench: setup
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBOTTLEBAT_BENCH=ON -DBOTTLEBAT_TESTS=OFF >/dev/null
	cmake --build build-bench -j$(JOBS)
	./build-bench/bench/bottlebat_bench
	python3 bench/window_bench.py --game build-bench/bottlebat
	python3 bench/startup_bench.py --game build-bench/bottlebat --bare build-bench/bench/bare_start
	python3 bench/verify_bench.py --game build-bench/bottlebat

# Regenerates the data files, then the list of hashes make test compares them with.
assets:
	python3 tools/gen/generate.py --out .
	bash tools/gen/check.sh --write-manifest

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-bench

# The browser build: the same sources for raylib's web platform, compiled by Debian's emscripten
# into one static folder, build-web/ (page, script, WebAssembly and the packed data files).
WEB_BUILD := build-web
WEB_PORT ?= 8000
WEB_SOURCES := $(wildcard src/*/*.cpp)
WEB_OBJECTS := $(patsubst src/%.cpp,$(WEB_BUILD)/obj/%.o,$(WEB_SOURCES))
WEB_DATA := $(wildcard gfx/* sfx/*) shader/chroma_web.fs
# Debian's emscripten finds its JavaScript helpers only through NODE_PATH.
WEB_CXX := NODE_PATH=/usr/share/nodejs em++
WEB_CXXFLAGS := -O2 -std=c++17 -Wall -Wextra -ffp-contract=off -fno-fast-math -Isrc -I$(WEB_BUILD)/generated \
  -I.deps/web/include
# The rules' fingerprint a replay carries, made by the same script as the desktop build's from
# the same sources, so a replay recorded in one plays in the other.
WEB_FINGERPRINT := $(WEB_BUILD)/generated/rules_fingerprint.h
# The game never returns from its loop: asyncify lets it hand control to the browser once a frame.
# The page starts main itself, once the saved files are back from IndexedDB and a replay to
# watch or check has been fetched, with the arguments that chose.
WEB_LDFLAGS := -O2 -sUSE_GLFW=3 -sASYNCIFY -sALLOW_MEMORY_GROWTH=1 -sMINIFY_HTML=0 \
  -lidbfs.js -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=FS,callMain \
  --shell-file web/shell.html --preload-file gfx --preload-file sfx \
  --preload-file shader/chroma_web.fs@shader/chroma.fs

.PHONY: web web-setup web-run web-test
web: web-setup
	@$(MAKE) --no-print-directory -j2 $(WEB_BUILD)/index.html

web-setup:
	@bash tools/setup-web.sh

# The script picks its files itself and takes a moment, so it runs on every build: that way it
# also sees a source added or removed. It rewrites the header only when the fingerprint
# changes, and only then are the objects that include it compiled again.
$(WEB_FINGERPRINT): web-fingerprint-always
	@mkdir -p $(dir $@)
	@cmake -DROOT=$(CURDIR) -DOUT=$(CURDIR)/$@ -P tools/rules_fingerprint.cmake
web-fingerprint-always:

# Order-only: the objects that include the header depend on it for real through their .d files.
$(WEB_BUILD)/obj/%.o: src/%.cpp | $(WEB_FINGERPRINT)
	@mkdir -p $(dir $@)
	$(WEB_CXX) $(WEB_CXXFLAGS) -MMD -MP -c $< -o $@

$(WEB_BUILD)/index.html: $(WEB_OBJECTS) .deps/web/lib/libraylib.a web/shell.html web/page.js $(WEB_DATA)
	$(WEB_CXX) $(WEB_OBJECTS) .deps/web/lib/libraylib.a $(WEB_LDFLAGS) -o $@
	cp web/page.js $(WEB_BUILD)/page.js

-include $(WEB_OBJECTS:.o=.d)

web-run: web
	python3 tools/web/serve.py $(WEB_BUILD) --port $(WEB_PORT)

# The page is checked against the desktop game built from the same sources, and opened
# from the leaderboard's page the way a visitor's "watch" opens it.
web-test: web configure
	cmake --build $(BUILD) -j$(JOBS) --target bottlebat bottlebat-board
	python3 tests/web/test_web.py --site $(WEB_BUILD) --artifacts $(WEB_BUILD)/artifacts --game $(BUILD)/bottlebat \
	  --board $(BUILD)/bottlebat-board

CHECK_TARGETS += web-test

# The Windows build: the same sources cross-built with Debian's mingw-w64 against raylib's
# own desktop backend, one static .exe; build-windows/dist/ is what the zip holds. The test
# plays it under wine on its own X server, sends its match to a Linux bottlebat-board on
# 127.0.0.1, and runs the unit tests and a bot's matches cross-built for Windows, compared
# with the Linux build's.
WIN_BUILD := build-windows
WIN_DIST := $(WIN_BUILD)/dist
WIN_ZIP := bottlebat-windows-x86_64.zip
WIN_CMAKE := cmake -S . -B $(WIN_BUILD)/game -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tools/windows/mingw-w64.cmake

.PHONY: windows windows-setup windows-zip windows-test
windows: windows-setup
	@$(WIN_CMAKE) >/dev/null
	cmake --build $(WIN_BUILD)/game -j2 --target bottlebat
	@rm -rf $(WIN_DIST) && mkdir -p $(WIN_DIST)/shader
	cp $(WIN_BUILD)/game/bottlebat.exe tools/windows/README.txt $(WIN_DIST)/
	cp -r gfx sfx $(WIN_DIST)/
	cp shader/chroma.fs $(WIN_DIST)/shader/

windows-setup:
	@bash tools/setup-windows.sh

# One folder, Bottlebat/, inside the zip: unpacking it anywhere keeps the game together.
windows-zip: windows
	@rm -rf $(WIN_BUILD)/zip $(WIN_BUILD)/$(WIN_ZIP) && mkdir -p $(WIN_BUILD)/zip
	cp -r $(WIN_DIST) $(WIN_BUILD)/zip/Bottlebat
	cd $(WIN_BUILD)/zip && zip -q -r -X -9 ../$(WIN_ZIP) Bottlebat
	@ls -l $(WIN_BUILD)/$(WIN_ZIP)

windows-test: windows
	cmake --build $(WIN_BUILD)/game -j2 --target unit_tests long_run world_trace
	@cmake -S . -B $(WIN_BUILD)/linux -DCMAKE_BUILD_TYPE=Release -DBOTTLEBAT_WORLD_TRACE=ON >/dev/null
	cmake --build $(WIN_BUILD)/linux -j2 --target bottlebat long_run world_trace bottlebat-board
	@cmake -S . -B $(WIN_BUILD)/fused -DCMAKE_BUILD_TYPE=Release -DBOTTLEBAT_WORLD_TRACE=ON \
	  -DBOTTLEBAT_FUSED_MATH=ON -DBOTTLEBAT_TESTS=ON >/dev/null
	cmake --build $(WIN_BUILD)/fused -j2 --target world_trace
	python3 tests/windows/test_windows.py --dist $(WIN_DIST) --tests $(WIN_BUILD)/game \
	  --linux $(WIN_BUILD)/linux --fused $(WIN_BUILD)/fused --board $(WIN_BUILD)/linux/bottlebat-board \
	  --artifacts $(WIN_BUILD)/artifacts

CHECK_TARGETS += windows-test

# The Linux release: one build of the game, raylib and the C++ runtime linked in, SDL2, GL and
# the C library taken from the system; packed as a tarball that runs wherever it is unpacked
# (build-linux/bottlebat-VERSION-linux-x86_64.tar.gz) and as a Debian package. linux-test
# installs both on a fresh minimal Debian and plays them there.
LINUX_BUILD := build-linux
RELEASE_VERSION := $(shell bash tools/version.sh)
LINUX_TARBALL := $(LINUX_BUILD)/bottlebat-$(RELEASE_VERSION)-linux-x86_64.tar.gz
DEB := $(LINUX_BUILD)/bottlebat_$(RELEASE_VERSION)_amd64.deb

.PHONY: linux linux-dist deb linux-test release
linux: setup
	@cmake -S . -B $(LINUX_BUILD)/game -DCMAKE_BUILD_TYPE=Release -DBOTTLEBAT_TESTS=OFF \
	  -DBOTTLEBAT_VERSION=$(RELEASE_VERSION) -DCMAKE_CXX_FLAGS="-fstack-protector-strong -D_FORTIFY_SOURCE=2" \
	  -DCMAKE_EXE_LINKER_FLAGS="-static-libstdc++ -static-libgcc -Wl,-z,relro,-z,now" >/dev/null
	cmake --build $(LINUX_BUILD)/game -j$(JOBS) --target bottlebat

# Older versions' files go, so build-linux/ holds one of each.
linux-dist: linux
	@rm -f $(filter-out $(LINUX_TARBALL),$(wildcard $(LINUX_BUILD)/bottlebat-*-linux-x86_64.tar.gz))
	bash tools/release/linux-dist.sh $(LINUX_BUILD)/game/bottlebat $(RELEASE_VERSION) $(LINUX_TARBALL)

deb: linux
	@rm -f $(filter-out $(DEB),$(wildcard $(LINUX_BUILD)/bottlebat_*_amd64.deb))
	bash tools/release/deb.sh $(LINUX_BUILD)/game/bottlebat $(RELEASE_VERSION) $(DEB)

linux-test: linux-dist deb
	python3 tests/release/test_clean_debian.py --tarball $(LINUX_TARBALL) --deb $(DEB) \
	  --cache .cache --artifacts $(LINUX_BUILD)/artifacts

CHECK_TARGETS += linux-test

# The browser build is told the version too: about.o is rebuilt when it changes.
WEB_VERSION_STAMP := $(WEB_BUILD)/generated/version.txt
$(WEB_VERSION_STAMP): FORCE
	@mkdir -p $(dir $@); echo '$(RELEASE_VERSION)' | cmp -s - $@ || echo '$(RELEASE_VERSION)' >$@
$(WEB_BUILD)/obj/shell/about.o: WEB_CXXFLAGS += -DBOTTLEBAT_VERSION='"$(RELEASE_VERSION)"'
$(WEB_BUILD)/obj/shell/about.o: $(WEB_VERSION_STAMP)
.PHONY: FORCE
FORCE:

# Every platform's artifact, each checked, then copied into release/ with their SHA-256 sums.
# The checks play the very files published: the tarball and .deb themselves, the folder the
# Windows zip is made of, and build-web/, whose five files the web zip holds.
RELEASE_DIR := release
WEB_FILES := index.html index.js index.wasm index.data page.js
release:
	@$(MAKE) --no-print-directory linux-dist deb windows-zip web
	@$(MAKE) --no-print-directory linux-test windows-test web-test
	@rm -rf $(RELEASE_DIR) && mkdir -p $(RELEASE_DIR)/web/bottlebat-$(RELEASE_VERSION)-web
	cp $(LINUX_TARBALL) $(DEB) $(RELEASE_DIR)/
	cp $(WIN_BUILD)/$(WIN_ZIP) $(RELEASE_DIR)/bottlebat-$(RELEASE_VERSION)-windows-x86_64.zip
	cd $(WEB_BUILD) && cp $(WEB_FILES) $(CURDIR)/$(RELEASE_DIR)/web/bottlebat-$(RELEASE_VERSION)-web/
	cd $(RELEASE_DIR)/web && zip -q -r -X -9 ../bottlebat-$(RELEASE_VERSION)-web.zip bottlebat-$(RELEASE_VERSION)-web
	@rm -rf $(RELEASE_DIR)/web
	cd $(RELEASE_DIR) && sha256sum -- * >SHA256SUMS
	@ls -l $(RELEASE_DIR) && cat $(RELEASE_DIR)/SHA256SUMS

# The world leaderboard server, bottlebat-board (server/, docs/leaderboard.md). board-run
# serves it on 127.0.0.1 with a SQLite file under the build and the web build for "watch".
BOARD_PORT ?= 8412
SAN_TARGETS += bottlebat-board
.PHONY: board board-run
board: configure
	cmake --build $(BUILD) -j$(JOBS) --target bottlebat-board

board-run: board web
	./$(BUILD)/bottlebat-board --listen 127.0.0.1:$(BOARD_PORT) --db sqlite:$(BUILD)/board.db --site $(WEB_BUILD)
