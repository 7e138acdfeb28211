// The icons both pages draw.
export { Play, X } from "lucide-react";
