# The tests that run in real time: they start a child process, use real sockets or a pty, wait
# for real threads with a wall-clock guard, or run on the real clock. Every other test runs on
# the main queue's virtual clock in one process and takes only the processor time it needs.
#
# Each entry is a regular expression matched against the whole ctest name: a gtest test is
# Suite.Name, a parameterised one Prefix/Suite.Name/Param. Whoever includes this file labels the
# matching tests `realtime` (and gives them a longer timeout under the sanitizers and emulators).
#
# Keep it in step with the tests: a new test that starts a program, opens a socket, or waits on
# the wall clock belongs here.
set(TREVANO_REALTIME_TESTS
  # The trevano program and the examples as child processes (tests/support/ChildProcess.h,
  # runToEnd, popen, std::system), the served sled driven over a Unix socket.
  "^Each/ExamplesOverLink\\."
  "^ProgramOverLink\\."
  "^SledTool\\."
  "^TrevanoTool\\."
  "^CaptureTool\\."
  "^SettingEventsTool\\."
  "^UpgradeTool\\."
  # `trevano emulator` and `emulator-send` as programs over 127.0.0.1.
  "^EmulatorTool\\."
  # srec_cat and python3 as child processes.
  "^FirmwareEndToEnd\\.RandomImagesRoundTripThroughSrecCat$"
  "^MockDataTest\\.FilesWrittenByPlistlibAreReadAndOursAreReadByIt$"

  # The stream link over real Unix sockets, TCP on loopback and ptys, with the ends' own
  # threads (the in-process transport is on the virtual clock alone).
  "^Transports/OverEachLink\\.[A-Za-z]+/(Unix|Tcp|Pty)$"
  "^Transports/DroppedConnection\\."
  "^InboxBound\\."
  # Hand-made peers on real sockets, waited for on the real clock; connect timeouts.
  "^StreamLinkTest\\."
  # The emulator's command server on 127.0.0.1, with its reply and idle timeouts.
  "^CommandServerTest\\."

  # The main queue on the real clock: long waits that must sleep, not spin or return early, and
  # clock switches that take real time.
  "^MainQueueLongWaitTest\\."
  "^MainQueueTest\\.RealClockRunWakesForAPostFromAnotherThread$"
  "^MainQueueTest\\.SwitchingClocksKeepsRemainingDelays$"
  "^MainQueueTest\\.TheQueueThreadIsTheOneThatLastDroveIt$"
  "^Sequences/ClockSwitchTest\\."

  # Real threads that post to the main queue, waited for with a wall-clock guard or driven
  # until they are done: their pace is the scheduler's.
  "^MainQueueTest\\.PostsFromOtherThreadsAllRunInPerThreadOrder$"
  "^DispatchTest\\.FromAnotherThreadACallWithAResultWaitsForTheQueue$"
  "^DispatchTest\\.AWaitingCallerGetsTheBackendsExceptionOrAnErrorWhenTheCallIsDropped$"
  "^TypedQueryTest\\.TheFutureFormWorksOffTheMainQueueAndRefusesToDeadlockOnIt$"
  "^CrossThreadTest\\."

  # Tests that are not gtest's (the consumers, the misuse builds, the set-up script) are
  # labelled where they are added.
)
