# One allocator for everything that tests running side by side must not share: COM numbers of
# the Wine prefix, named links, anything a test is given at configure time. A resource is a KIND
# (a name such as wine_com) and a VALUE; each value has one owner, and a second claim stops the
# configuration, so that two parallel tests can never be handed the same one.
# Ports that the system can hand out at run time (TCP) are better taken there: free_tcp_port.h
# and the tovi_free_tcp_port program, or resources.py for Python tests.

# Claims VALUE of KIND for OWNER (a test name, or what the value is kept for).
function(tovi_claim_resource kind value owner)
    get_property(holder GLOBAL PROPERTY TOVI_RESOURCE_${kind}_${value})
    if(holder)
        message(FATAL_ERROR "${kind} ${value} is given to both \"${holder}\" and \"${owner}\": "
                            "tests that run side by side must not share it")
    endif()
    set_property(GLOBAL PROPERTY TOVI_RESOURCE_${kind}_${value} "${owner}")
    set_property(GLOBAL APPEND PROPERTY TOVI_RESOURCES_${kind} ${value})
endfunction()

# Sets OUT to the lowest value of KIND from FIRST to LAST that nobody holds yet, claimed for
# OWNER. Values are whole numbers.
function(tovi_allocate_resource kind first last owner out)
    foreach(value RANGE ${first} ${last})
        get_property(holder GLOBAL PROPERTY TOVI_RESOURCE_${kind}_${value})
        if(NOT holder)
            tovi_claim_resource(${kind} ${value} "${owner}")
            set(${out} ${value} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no ${kind} left from ${first} to ${last} for \"${owner}\"")
endfunction()

# Sets OUT to the owner of VALUE of KIND, or to "" when it is free.
function(tovi_resource_owner kind value out)
    get_property(holder GLOBAL PROPERTY TOVI_RESOURCE_${kind}_${value})
    set(${out} "${holder}" PARENT_SCOPE)
endfunction()
