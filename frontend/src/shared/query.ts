import { QueryClient } from "@tanstack/react-query";

// One cache per page. Data stays fresh until a `changed` event invalidates it, and a failed fetch
// is reported at once rather than retried.
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: Infinity, retry: false },
    },
  });
}

export const queryClient = createQueryClient();
