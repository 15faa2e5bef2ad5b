# The two commands a player or developer needs: `make run` and `make test`.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)

.PHONY: all setup configure run test soak bench assets clean

all: configure
	cmake --build $(BUILD) -j$(JOBS)

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ln -sf $(BUILD)/compile_commands.json compile_commands.json

run: all
	./$(BUILD)/bottlebat

test: all
	cd $(BUILD) && ctest --output-on-failure -j2
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOTTLEBAT_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j$(JOBS) --target unit_tests long_run
	cd $(SAN_BUILD) && ctest --output-on-failure -j2 -L unit

soak: all
	./$(BUILD)/tests/long_run --matches 10000

bench: setup
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBOTTLEBAT_BENCH=ON -DBOTTLEBAT_TESTS=OFF >/dev/null
	cmake --build build-bench -j$(JOBS)
	./build-bench/bench/bottlebat_bench
	python3 bench/window_bench.py --game build-bench/bottlebat

assets:
	python3 tools/gen/generate.py --out .

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-bench
