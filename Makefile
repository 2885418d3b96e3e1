# The two set-up commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-tsan test-sanitize test-cluster deb test-deb demo bench screenshots format clean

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
# once on worker threads and three tasks hooking at once. The Qt layers stay out: Debian's Qt is not
# instrumented, so ThreadSanitizer would see its own locking as races.
test-tsan: deps
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTREVALUX_TSAN=ON -DTREVALUX_BUILD_GUI=OFF >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target test_engine_component test_engine_transcode test_engine_hooks
	@cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure \
	  -R '(^|\.)(ComponentTest|QueueTest|LogListTest|TaskTest|HookThreadsTest|ThreadedRun|EncodeRun\.TwoTasksConvertAtOnceOnWorkerThreads)'

# The whole suite once more under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (any finding fails the test), in $(BUILD)-asan,
# then test-tsan. tests/sanitize/lsan.supp lists, each with its reason, the
# leaks of uninstrumented system libraries that are not ours to mend.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0
test-sanitize: deps
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTREVALUX_ASAN=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-tsan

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
	@rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-asan
