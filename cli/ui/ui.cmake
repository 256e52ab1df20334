# tovi ui, the card workbench: the HTTP layer (Boost.Beast over Boost.Asio, header only, so the
# same sources build into tovi.exe) and the page's files compiled in as byte arrays.
if(CMAKE_CROSSCOMPILING)
    tovi_host_header_library(Boost::headers boost)
else()
    find_package(Boost 1.74 REQUIRED)
endif()

set(TOVI_UI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/ui)
file(GLOB_RECURSE TOVI_UI_PAGE_FILES CONFIGURE_DEPENDS ${TOVI_UI_DIR}/page/*)
set(TOVI_UI_ASSETS ${CMAKE_CURRENT_BINARY_DIR}/page_assets.cpp)
add_custom_command(OUTPUT ${TOVI_UI_ASSETS}
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${TOVI_UI_DIR}/page -DOUTPUT=${TOVI_UI_ASSETS}
            -P ${TOVI_UI_DIR}/embed_page.cmake
    DEPENDS ${TOVI_UI_PAGE_FILES} ${TOVI_UI_DIR}/embed_page.cmake
    COMMENT "Embedding the workbench page")

target_sources(tovi-cli PRIVATE
    ${TOVI_UI_DIR}/browser.cpp
    ${TOVI_UI_DIR}/card_view.cpp
    ${TOVI_UI_DIR}/event_hub.cpp
    ${TOVI_UI_DIR}/guards.cpp
    ${TOVI_UI_DIR}/http_server.cpp
    ${TOVI_UI_DIR}/request_fields.cpp
    ${TOVI_UI_DIR}/session_book.cpp
    ${TOVI_UI_DIR}/ui_command.cpp
    ${TOVI_UI_DIR}/workbench.cpp
    ${TOVI_UI_DIR}/workbench_restore.cpp
    ${TOVI_UI_DIR}/workbench_set.cpp
    ${TOVI_UI_DIR}/worker.cpp
    ${TOVI_UI_ASSETS})
target_include_directories(tovi-cli PRIVATE ${TOVI_UI_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(tovi-cli PRIVATE Boost::headers)
if(WIN32)
    target_sources(tovi-cli PRIVATE ${TOVI_UI_DIR}/platform/browser_win32.cpp)
    target_link_libraries(tovi-cli PRIVATE ws2_32 mswsock shell32)
else()
    target_sources(tovi-cli PRIVATE ${TOVI_UI_DIR}/platform/browser_posix.cpp)
endif()
