# Warnings for our own code. Format strings are checked and mistakes in them stop the build.
set(NORVIK_WARNINGS
  -Wall -Wextra -Wformat=2 -Werror=format -Werror=format-security
  -Wno-unused-parameter -Wno-missing-field-initializers)
