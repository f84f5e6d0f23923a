// Parsing the command line into Args.
