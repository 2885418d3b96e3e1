# The two set-up commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-tsan test-sanitize fuzz test-cluster deb test-deb demo bench screenshots format clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The engine's threaded tests under ThreadSanitizer, in a build of their own:
# the queue, the log queue, the task life cycle, two conversions running at
# once on worker threads, three tasks hooking at once, codec threads and
# pipelined runs, and the start/pause/resume/stop stress (200 cycles instead
# of 1000 under the sanitizers, which run it ten times slower). The Qt layers stay
# out, the file adder's workers and the driver included: Debian's Qt is not
# instrumented, and its mutexes, wait conditions, queued invocations and
# shared-data reference counts synchronise inside libQt6Core where
# ThreadSanitizer cannot see them, so every hand-over between a worker and the
# UI thread would read as a race. Suppressing those would mean suppressing Qt's
# event loop and QString as a whole, which would hide our own races with them.
# What those threads do below Qt (the probe, the engine's queue) runs here.
test-tsan: deps
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTREVALUX_TSAN=ON -DTREVALUX_BUILD_GUI=OFF >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target test_engine_component test_engine_transcode test_engine_hooks \
	  test_engine_stress
	@cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1" TRX_STRESS_CYCLES=200 ctest --output-on-failure \
	  -R '(^|\.)(ComponentTest|QueueTest|LogListTest|TaskTest|HookThreadsTest|ThreadedRun|StopPauseStress|EncodeRun\.TwoTasksConvertAtOnceOnWorkerThreads)'

# The whole suite once more under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (any finding fails the test), in $(BUILD)-asan,
# then test-tsan. tests/sanitize/lsan.supp lists, each with its reason, the
# leaks of uninstrumented system libraries that are not ours to mend.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0 \
	TRX_STRESS_CYCLES=200
test-sanitize: deps
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTREVALUX_ASAN=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-tsan

# The libFuzzer targets of fuzz/ (the option layer, the probe, a whole
# conversion), built with clang in $(BUILD)-fuzz, each run FUZZ_SECONDS on a
# corpus seeded with generated media (fuzz/run.sh says how).
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTREVALUX_FUZZ=ON -DTREVALUX_BUILD_GUI=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_options fuzz_probe fuzz_convert trevalux-testsrc myutil
	@./fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The Slurm recipe of the README on a single-node Slurm started for the
# occasion (needs root; installs slurmctld, slurmd and munge when missing).
test-cluster: build
	@./scripts/test-cluster.sh $(BUILD)/bin

# The Debian package, in $(BUILD)/deb/; test-deb checks it (Depends, an
# unpacked root that runs, lintian).
deb: build
	@./packaging/make-deb.sh $(BUILD)

test-deb: build
	@./tests/package/check_deb.sh "$$(./packaging/make-deb.sh $(BUILD))" $(BUILD)

demo: build
	@./scripts/demo.sh $(BUILD)

# PNGs of the desktop program's windows in typical states, drawn under Xvfb.
screenshots: build
	@QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/bin/trevalux-screenshots $(BUILD)/screenshots

# Builds every bench_* program, then runs the comparison bench (about 8
# minutes on two idle cores with 3 rounds; BENCH_ROUNDS=N for more or fewer).
BENCH_ROUNDS ?= 3
bench: build
	@cmake --build $(BUILD) --target $$(cmake --build $(BUILD) --target help | sed -n 's/^\(bench_[a-z_]*\):.*/\1/p')
	@$(BUILD)/bin/bench_compare --rounds $(BENCH_ROUNDS)

format:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-asan $(BUILD)-fuzz
