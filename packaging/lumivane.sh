#!/bin/sh
# The command named like the package. It runs the program beside it by the program's own
# name, because the settings file is named after the name the program is started by.
exec "$(dirname "$(readlink -f "$0")")/Lumivane" "$@"
