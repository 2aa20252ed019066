#!/bin/sh
# Doxygen input filter: the headers' // comment lines become /// documentation lines.
exec sed -e 's|^\([[:space:]]*\)// |\1/// |' -e 's|^\([[:space:]]*\)//$|\1///|' "$1"
