# Read by ctest before it runs any test: what is set here is in every test's
# environment, and in every program a test starts.
#
# The printing system: libcups asks the machine's own scheduler unless told
# otherwise, so every test is told a loopback port where nothing listens. A
# test that needs queues starts a private scheduler and points CUPS_SERVER at
# it.
set(ENV{CUPS_SERVER} "127.0.0.1:9")
# The DNS-SD client (Avahi) talks over the system bus: a bus address where
# nothing listens leaves the client without a daemon, as on a machine without
# Avahi. A test of the client starts its own bus and daemon.
set(ENV{DBUS_SYSTEM_BUS_ADDRESS} "unix:path=/nonexistent/vedadu-vevad-tests/no-bus")
