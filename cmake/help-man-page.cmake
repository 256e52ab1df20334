# cmake -P script: a man page made from a program's --help, and from each subcommand's --help
# when the help lists subcommands, gzipped as Debian keeps them.
#   cmake -DPROGRAM=... -DNAME=tovi -DSUMMARY="..." -DVERSION=1.0.0 -DOUTPUT=.../tovi.1.gz
#         [-DSECTIONS=sections.roff] -P help-man-page.cmake
# SECTIONS, when given, is roff appended after the commands: what --help does not say (exit
# statuses, files, environment, examples).
function(help_of out)
    execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc
        ERROR_QUIET)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${rc})")
    endif()
    # The usage line shows the path the program was started by; the page shows its name.
    string(REPLACE "${PROGRAM}" "${NAME}" text "${text}")
    # roff: backslashes doubled, and no line may start with a control character.
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(TOUPPER ${NAME} title)
help_of(main)
set(page ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"\n.SH NAME\n${NAME} \\- ${SUMMARY}\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${main}\n.fi\n")

# Subcommands: the lines under "Subcommands:" that start with two blanks and a name.
string(REGEX MATCH "Subcommands:\n(  [^\n]*\n)+" listing "${main}")
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${listing}")
if(names)
    string(APPEND page ".SH COMMANDS\n")
    foreach(entry IN LISTS names)
        string(STRIP "${entry}" command)
        help_of(help ${command})
        string(APPEND page ".SS ${command}\n.nf\n${help}\n.fi\n")
    endforeach()
endif()

if(SECTIONS)
    file(READ ${SECTIONS} sections)
    string(APPEND page "${sections}")
endif()

get_filename_component(dir ${OUTPUT} DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" plain ${OUTPUT})
file(WRITE ${plain} "${page}")
get_filename_component(plain_name ${plain} NAME)
file(REMOVE ${OUTPUT})
execute_process(COMMAND gzip -9nf ${plain_name} WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${plain}")
endif()
