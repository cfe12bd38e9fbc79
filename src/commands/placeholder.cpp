// replaced by the commands
