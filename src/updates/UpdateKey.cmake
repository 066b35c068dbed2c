# The rule for the key downloaded updates must be signed with. The repository's test key
# has its secret half in the repository, so anyone could sign an update for it: no release
# build and no self-updating bundle is made with it. Included by CMakeLists.txt, and run by
# the pelko_bundle target:
#   cmake -DPELKO_UPDATE_PUBLIC_KEY=<key> -DPELKO_KEY_USE=bundle -P UpdateKey.cmake
# PELKO_KEY_USE is "bundle" or a build type.

set(PELKO_TEST_UPDATE_KEY "7b772befccf3695c7bbf284dbbc5013cbbdb6c956bb2fb47ad384f8b0f69a54b")

function(pelko_check_update_key key use)
    string(LENGTH "${key}" key_length)
    if(NOT key STREQUAL "" AND (NOT key MATCHES "^[0-9a-fA-F]+$" OR NOT key_length EQUAL 64))
        message(FATAL_ERROR "PELKO_UPDATE_PUBLIC_KEY must be 64 hex digits")
    endif()
    string(TOLOWER "${key}" key)
    if(use STREQUAL "bundle")
        if(key STREQUAL "")
            message(FATAL_ERROR "pelko_bundle makes a copy that updates itself: configure with "
                "-DPELKO_UPDATE_PUBLIC_KEY=<the public half of your release key>")
        endif()
        if(key STREQUAL PELKO_TEST_UPDATE_KEY)
            message(FATAL_ERROR "pelko_bundle refuses the test key, whose secret half is public: "
                "configure with -DPELKO_UPDATE_PUBLIC_KEY=<the public half of your release key>")
        endif()
    elseif(use MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND
           key STREQUAL PELKO_TEST_UPDATE_KEY)
        message(FATAL_ERROR "A ${use} build refuses the test key, whose secret half is public: "
            "configure with -DPELKO_UPDATE_PUBLIC_KEY=<the public half of your release key>, or "
            "with -DPELKO_UPDATE_PUBLIC_KEY= for a build that never installs updates itself")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    pelko_check_update_key("${PELKO_UPDATE_PUBLIC_KEY}" "${PELKO_KEY_USE}")
endif()
