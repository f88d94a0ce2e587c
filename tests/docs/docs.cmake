# The documentation against the programs: the command blocks of the README
# and the install page run on this build, the links of every page lead to
# pages and headings that exist (and the page check itself on small faulty
# pages), and the manual pages pass mandoc's lint and name every option of
# their programs. They exercise the documentation, not the code, so they
# run in the plain build only.
if(VARNO8_SANITIZE)
  return()
endif()
find_program(VARNO8_PYTHON python3 REQUIRED)

# Every page: those without fenced blocks have their links checked.
file(GLOB VARNO8_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
add_test(NAME docs_examples
  COMMAND ${VARNO8_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/docs_examples.py
          --build ${PROJECT_BINARY_DIR} --source ${PROJECT_SOURCE_DIR}
          ${PROJECT_SOURCE_DIR}/README.md ${VARNO8_DOC_PAGES})
# Started early, so that it overlaps the short tests.
set_tests_properties(docs_examples PROPERTIES COST 100)
add_test(NAME docs_examples_check
  COMMAND ${VARNO8_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/docs_examples_test.py
          --build ${PROJECT_BINARY_DIR} --source ${PROJECT_SOURCE_DIR})

# What the pages state (ranges, defaults, exit statuses, installed files,
# the boot screen's lines, sizes) against the build, and the same check
# seeing each of those facts changed on a copy of its page.
add_test(NAME docs_facts
  COMMAND ${VARNO8_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/docs_facts.py
          --build ${PROJECT_BINARY_DIR} --source ${PROJECT_SOURCE_DIR})
add_test(NAME docs_facts_check
  COMMAND ${VARNO8_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/docs_facts.py
          --build ${PROJECT_BINARY_DIR} --source ${PROJECT_SOURCE_DIR} --self-test)

file(GLOB VARNO8_MAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
add_test(NAME docs_man_pages
  COMMAND ${VARNO8_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/docs_man_test.py
          --build ${PROJECT_BINARY_DIR} ${VARNO8_MAN_SOURCES})
