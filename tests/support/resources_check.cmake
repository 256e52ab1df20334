# cmake -P resources_check.cmake: the allocator of resources.cmake hands out values nobody
# holds, and a second claim of one value stops the configuration with both owners named.
include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)
if(CASE STREQUAL "twice")
    tovi_claim_resource(wine_com 12 first.test)
    tovi_claim_resource(wine_com 12 second.test)
    return()
endif()

function(expect what got wanted)
    if(NOT "${got}" STREQUAL "${wanted}")
        message(FATAL_ERROR "${what}: got \"${got}\", wanted \"${wanted}\"")
    endif()
endfunction()

tovi_claim_resource(wine_com 250 absent)
tovi_allocate_resource(wine_com 248 251 a.test a)
tovi_allocate_resource(wine_com 248 251 b.test b)
tovi_allocate_resource(wine_com 248 251 c.test c)
expect("first value" ${a} 248)
expect("next value" ${b} 249)
expect("a claimed value is skipped" ${c} 251)
tovi_resource_owner(wine_com 250 owner)
expect("owner" "${owner}" absent)

execute_process(COMMAND ${CMAKE_COMMAND} -DCASE=twice -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
if(result EQUAL 0)
    message(FATAL_ERROR "a value claimed twice was taken")
endif()
if(NOT error MATCHES "wine_com 12 is given to both \"first.test\" and \"second.test\"")
    message(FATAL_ERROR "a value claimed twice failed without naming both owners: ${error}")
endif()
