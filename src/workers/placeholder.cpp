// replaced by the workers
