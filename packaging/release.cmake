# The settings of the releases that users install, loaded by scripts/package
# with cmake -C. Every other build keeps the defaults of CMakeLists.txt, whose
# production origin is a closed loopback port for tests.
set(VV_PRODUCTION_SERVER "https://api.orvena.example" CACHE STRING "production server origin" FORCE)
