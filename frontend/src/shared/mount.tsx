import { StrictMode, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { queryClient as pageQueryClient } from "./query";
import { suppressContextMenu } from "./contextMenu";

// Starts a page: installs the context-menu guard, then renders the page's root component into its
// `root` element, inside the page's query cache. A document without that element renders nothing
// and reports nothing.
export function mountPage(
  Page: ComponentType,
  doc: Document = document,
  client: QueryClient = pageQueryClient,
): Root | null {
  suppressContextMenu(doc.defaultView ?? window);
  const element = doc.getElementById("root");
  if (element === null) return null;
  const root = createRoot(element);
  root.render(
    <StrictMode>
      <QueryClientProvider client={client}>
        <Page />
      </QueryClientProvider>
    </StrictMode>,
  );
  return root;
}
