# cmake -DPAGE=index.html -DSCRIPT=page.bundle.js -DOUT=dist/index.html -P inline_script.cmake
# The page with its script inside it: the line that loads page.js becomes the bundle itself. A
# "</script" in the bundle (only ever in a string) is written "<\/script", which means the same
# there and cannot end the element early.
file(READ ${PAGE} page)
file(READ ${SCRIPT} script)
set(tag "<script type=\"module\" src=\"page.js\"></script>")
string(FIND "${page}" "${tag}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE}: no ${tag}")
endif()
string(REPLACE "</script" "<\\/script" script "${script}")
string(REPLACE "${tag}" "<script type=\"module\">\n${script}</script>" page "${page}")
file(WRITE ${OUT} "${page}")
