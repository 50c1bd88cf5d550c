# vv_package(NAME name [DEPS targets...])
# One static library per package from every .cpp in the folder that is not a
# test, plus one test program from every *_test.cpp, registered with CTest.
function(vv_package)
  cmake_parse_arguments(P "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM srcs ${tests} "")
  list(FILTER srcs EXCLUDE REGEX "(_fuzz|_bench)\\.cpp$")
  add_library(vv_${P_NAME} STATIC ${srcs})
  target_include_directories(vv_${P_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/internal ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(vv_${P_NAME} PUBLIC ${P_DEPS})
  if(tests)
    add_executable(vv_${P_NAME}_test ${tests})
    target_link_libraries(vv_${P_NAME}_test PRIVATE vv_${P_NAME} ${P_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(vv_${P_NAME}_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Tests find examples and fixtures here; __FILE__ may be relative under a compiler cache.
    target_compile_definitions(vv_${P_NAME}_test PRIVATE VV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(vv_${P_NAME}_test DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "VV_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()
