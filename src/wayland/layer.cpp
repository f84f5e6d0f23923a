// Layer names.
