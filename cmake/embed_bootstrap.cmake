# The bootstrap class that starts the game: compiled for Java 8 at build time and linked into the
# core library as a byte table (launcher_core::launch::bootstrap_class_bytes()).
find_program(ORVI_JAVAC javac REQUIRED)
set(ORVI_BOOTSTRAP_SRC ${CMAKE_SOURCE_DIR}/bootstrap/com/devaduzezavo/bootstrap/SessionPipe.java)
set(ORVI_BOOTSTRAP_OUT ${CMAKE_BINARY_DIR}/bootstrap-classes)
set(ORVI_BOOTSTRAP_CLASS ${ORVI_BOOTSTRAP_OUT}/com/devaduzezavo/bootstrap/SessionPipe.class)
set(ORVI_BOOTSTRAP_CPP ${CMAKE_BINARY_DIR}/generated/bootstrap_class.cpp)
add_custom_command(
  OUTPUT ${ORVI_BOOTSTRAP_CLASS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVI_BOOTSTRAP_OUT}
  COMMAND ${ORVI_JAVAC} --release 8 -nowarn -d ${ORVI_BOOTSTRAP_OUT} ${ORVI_BOOTSTRAP_SRC}
  DEPENDS ${ORVI_BOOTSTRAP_SRC}
  COMMENT "Compiling the bootstrap class")
add_custom_command(
  OUTPUT ${ORVI_BOOTSTRAP_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${ORVI_BOOTSTRAP_CLASS} -DOUT=${ORVI_BOOTSTRAP_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/bytes_to_cpp.cmake
  DEPENDS ${ORVI_BOOTSTRAP_CLASS} ${CMAKE_SOURCE_DIR}/cmake/bytes_to_cpp.cmake
  COMMENT "Embedding the bootstrap class")
target_sources(launcher_core PRIVATE ${ORVI_BOOTSTRAP_CPP})
